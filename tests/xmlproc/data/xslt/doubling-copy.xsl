<?xml version="1.0"?>
<!-- A result tree fragment copied twice into the next level's parameter:
     200 levels of linear recursion, a result of 2^200 elements. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:call-template name="grow">
        <xsl:with-param name="n" select="401"/>
        <xsl:with-param name="tree"><leaf a="x">y</leaf></xsl:with-param>
      </xsl:call-template>
    </out>
  </xsl:template>
  <xsl:template name="grow">
    <xsl:param name="n"/>
    <xsl:param name="tree"/>
    <xsl:choose>
      <xsl:when test="$n &gt; 0">
        <xsl:call-template name="grow">
          <xsl:with-param name="n" select="$n - 2"/>
          <xsl:with-param name="tree">
            <xsl:copy-of select="$tree"/>
            <xsl:copy-of select="$tree"/>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:copy-of select="$tree"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
